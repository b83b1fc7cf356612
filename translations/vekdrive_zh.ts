<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>APPProgram</name>
    <message>
        <source>Server validation failed. Check that the local system time is consistent with the server!</source>
        <translation>服务器验证失败，请检查本地系统时间是否与服务器一致！</translation>
    </message>
    <message>
        <source>Login info invalid, please login in!</source>
        <translation>登录信息已失效，请重新登录！</translation>
    </message>
    <message>
        <source>The current IP or time period is limited</source>
        <translation>当前IP或时间段受限</translation>
    </message>
    <message>
        <source>please contact admin</source>
        <translation>请联系管理员</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>BaseDialog</name>
    <message>
        <source>Title Name</source>
        <translation>标题</translation>
    </message>
</context>
<context>
    <name>BaseDialog2</name>
    <message>
        <source>Title Name</source>
        <translation>标题</translation>
    </message>
</context>
<context>
    <name>CWaitWidget</name>
    <message>
        <source>Waiting</source>
        <translation>请稍候</translation>
    </message>
</context>
<context>
    <name>CorvaneApiClient</name>
    <message>
        <source>The remote server refused to connect</source>
        <translation>远程服务器拒绝连接</translation>
    </message>
    <message>
        <source>The server has closed the connection</source>
        <translation>服务器已关闭连接</translation>
    </message>
    <message>
        <source>Invalid host name</source>
        <translation>无效的主机名</translation>
    </message>
    <message>
        <source>The connection to the remote server timed out</source>
        <translation>连接远程服务器超时</translation>
    </message>
    <message>
        <source>Connection canceled</source>
        <translation>连接已取消</translation>
    </message>
    <message>
        <source>Proxy error</source>
        <translation>代理错误</translation>
    </message>
    <message>
        <source>Content error</source>
        <translation>内容错误</translation>
    </message>
    <message>
        <source>Protocol error </source>
        <translation>协议错误 </translation>
    </message>
    <message>
        <source>Network connection error</source>
        <translation>网络连接错误</translation>
    </message>
</context>
<context>
    <name>CorvaneTrayIcon</name>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Open VekDrive</source>
        <translation>打开网盘</translation>
    </message>
    <message>
        <source>Open Log Folder</source>
        <translation>打开日志文件夹</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>关于(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
</context>
<context>
    <name>FileLoading</name>
    <message>
        <source>Loading File</source>
        <translation>正在加载文件</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>FolderMgr</name>
    <message>
        <source>Copy file failed! Quota over!</source>
        <translation>复制文件失败！空间配额已满！</translation>
    </message>
    <message>
        <source>Copy file failed! Please try again later!</source>
        <translation>复制文件失败！请稍后重试！</translation>
    </message>
    <message>
        <source>Move file failed! Quota over!</source>
        <translation>移动文件失败！空间配额已满！</translation>
    </message>
    <message>
        <source>Move file failed! Please try again later!</source>
        <translation>移动文件失败！请稍后重试！</translation>
    </message>
    <message>
        <source>Folder does not exist</source>
        <translation>文件夹不存在</translation>
    </message>
    <message>
        <source>No access</source>
        <translation>无访问权限</translation>
    </message>
    <message>
        <source>The request failed</source>
        <translation>请求失败</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>Add</source>
        <translation>添加账户</translation>
    </message>
    <message>
        <source>Send to</source>
        <translation>发送至</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Server List</source>
        <translation>服务器列表</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>服务器</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>Passwd</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>计算机</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>验证码</translation>
    </message>
    <message>
        <source>Server URL is required</source>
        <translation>请输入服务器地址</translation>
    </message>
    <message>
        <source>Invalid server URL</source>
        <translation>无效的服务器地址</translation>
    </message>
    <message>
        <source>Start with http:// or https://</source>
        <translation>须以 http:// 或 https:// 开头</translation>
    </message>
    <message>
        <source>Account is required</source>
        <translation>请输入账户</translation>
    </message>
    <message>
        <source>Password is required</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Logging...</source>
        <translation>正在登录...</translation>
    </message>
    <message>
        <source>Failed to save current account</source>
        <translation>保存当前账户失败</translation>
    </message>
    <message>
        <source>Network failure</source>
        <translation>网络故障</translation>
    </message>
    <message>
        <source>please contact admin.</source>
        <translation>请联系管理员。</translation>
    </message>
    <message>
        <source>Incorrect email or password.</source>
        <translation>邮箱或密码错误。</translation>
    </message>
    <message>
        <source>The current IP or time period is limited</source>
        <translation>当前IP或时间段受限</translation>
    </message>
    <message>
        <source>Too frequent request, please wait for 60 seconds</source>
        <translation>请求过于频繁，请等待60秒</translation>
    </message>
    <message>
        <source>Phone number is NOT configured</source>
        <translation>未配置手机号码</translation>
    </message>
    <message>
        <source>Account is locked</source>
        <translation>账户已锁定</translation>
    </message>
    <message>
        <source>To many attempts, try later.</source>
        <translation>尝试次数过多，请稍后再试。</translation>
    </message>
    <message>
        <source>Invalid verification code.</source>
        <translation>验证码无效。</translation>
    </message>
    <message>
        <source>No phone number is associated to the account</source>
        <translation>该账户未关联手机号码</translation>
    </message>
    <message>
        <source>Please change your password.</source>
        <translation>请修改您的密码。</translation>
    </message>
    <message>
        <source>Your account is locked</source>
        <translation>您的账户已被锁定</translation>
    </message>
    <message>
        <source>Your IP address or access time is restricted</source>
        <translation>您的IP地址或访问时间受限</translation>
    </message>
    <message>
        <source>Internal Server Error.</source>
        <translation>服务器内部错误。</translation>
    </message>
    <message>
        <source>Failed to login.</source>
        <translation>登录失败。</translation>
    </message>
    <message>
        <source>Sending</source>
        <translation>发送中</translation>
    </message>
    <message>
        <source>Network connection failure</source>
        <translation>网络连接失败</translation>
    </message>
</context>
<context>
    <name>MsgBox</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>My Repositories</source>
        <translation>我的资料库</translation>
    </message>
    <message>
        <source>Private Share</source>
        <translation>私人共享</translation>
    </message>
    <message>
        <source>Group Repositories</source>
        <translation>群组资料库</translation>
    </message>
    <message>
        <source>Department Repositories</source>
        <translation>部门资料库</translation>
    </message>
    <message>
        <source>Tovrin Drive</source>
        <translation>Tovrin 云盘</translation>
    </message>
    <message>
        <source>Network error: %1</source>
        <translation>网络错误：%1</translation>
    </message>
    <message>
        <source>SSL error</source>
        <translation>SSL 错误</translation>
    </message>
    <message>
        <source>Server error</source>
        <translation>服务器错误</translation>
    </message>
    <message>
        <source>&lt;Not Part of Certificate&gt;</source>
        <translation>&lt;不是证书的一部分&gt;</translation>
    </message>
</context>
<context>
    <name>SetRepoPasswordDialog</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Please Provide the Repository Password</source>
        <translation>请提供资料库密码</translation>
    </message>
    <message>
        <source>Password for repository %1</source>
        <translation>资料库 %1 的密码</translation>
    </message>
    <message>
        <source>Please enter the password</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>SslConfirmDialog</name>
    <message>
        <source>%1 uses an invalid security certificate. The connection may be insecure. Do you want to continue?</source>
        <translation>%1 使用了无效的安全证书，连接可能不安全。是否继续？</translation>
    </message>
    <message>
        <source>Current RSA key fingerprint is %1</source>
        <translation>当前 RSA 密钥指纹为 %1</translation>
    </message>
    <message>
        <source>Previous RSA key fingerprint is %1</source>
        <translation>之前的 RSA 密钥指纹为 %1</translation>
    </message>
    <message>
        <source>Untrusted Connection</source>
        <translation>不受信任的连接</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
</TS>
